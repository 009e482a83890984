// The setup of the signal tests' CTest fixture: makes their tree once for
// the whole run, in the folder that the tests then find in
// MELVANTA_STOP_TREE.
#include "tests/support/stop_tree.h"

#include <exception>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::cerr << "usage: make_stop_tree FOLDER\n";
    return 2;
  }
  try {
    // A tree left by an earlier run that was cut short is made anew.
    std::filesystem::remove_all(argv[1]);
    std::filesystem::create_directories(argv[1]);
    melvanta::test::MakeStopTree(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "make_stop_tree: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
