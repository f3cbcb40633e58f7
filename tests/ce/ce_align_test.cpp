#include "ce/ce_align.h"
#include <gtest/gtest.h>
TEST(Placeholder, Builds) {}
