#pragma once

#include <functional>
#include <string>

namespace melvanta::test {

/// Runs `body` in a forked child and returns what it returned, or -1 when
/// the child did not end normally (killed by a signal, say). For cases that
/// change the process for good: lowered hard limits, signal dispositions.
/// `body` must not use GoogleTest's assertions; it reports by its result.
int RunInChild(const std::function<int()>& body);

} // namespace melvanta::test
