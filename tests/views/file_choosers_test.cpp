/*
 * Pins the filter text built from a FileRequest: a pattern given twice appears once, next to its
 * upper-case form, and all_files_entry adds a second line for all files.
 */
#include "views/file_choosers.h"

#include <gtest/gtest.h>

namespace tesk::views {
namespace {

TEST(NameFilters, DescriptionThenEachPatternOnceInBothCases) {
  FileRequest request;
  request.filter_description = "Touchstone Files (*.sNp)";
  request.filter_pattern = "*.s*p;*.s*p";
  EXPECT_EQ(name_filters(request), "Touchstone Files (*.sNp) (*.s*p *.S*P)");
  request.filter_description = "SPICE file (*.b*p)";
  request.filter_pattern = "*.b*p;*.b*p";
  request.all_files_entry = true;
  EXPECT_EQ(name_filters(request), "SPICE file (*.b*p) (*.b*p *.B*P)\nAll Files (*.*)");
}

}  // namespace
}  // namespace tesk::views
