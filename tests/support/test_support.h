#pragma once

// Everything the tests share, and the fuzzers with them: temporary trees and
// files, the expected bytes of a list and a parser for its rows, the fake
// host, run helpers, deep trees and child processes. No GoogleTest inside.

#include "tests/support/child_process.h"
#include "tests/support/deep_tree.h"
#include "tests/support/fake_host.h"
#include "tests/support/files.h"
#include "tests/support/list_bytes.h"
#include "tests/support/run_helpers.h"
