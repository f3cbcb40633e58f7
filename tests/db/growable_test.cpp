// Growable arrays: room follows from the count and the step.  Writing the
// last element of the promised room lets an ASan build check the room.
#include "db/cairn.h"
#include "tests/db/db_test_util.h"

namespace {

// The array gets new room only when the count before the add is a multiple of the step: 1000
// elements at count 0, none for 1 to 999, 2000 at count 1000.
TEST(Growable, AddToArrayReallocatesAtMultiplesOfTheStep) {
  int* a = nullptr;
  AddToArray(&a, 0, 0, 1000);
  int* first = a;
  a[999] = 0;
  for (int k = 1; k < 1000; ++k) {
    AddToArray(&a, k, k, 1000);
    EXPECT_EQ(a, first);
  }
  AddToArray(&a, 1000, 1000, 1000);
  EXPECT_NE(a, first);
  a[1999] = 0;
  for (int k = 0; k <= 1000; ++k) ASSERT_EQ(a[k], k);
  delete[] a;
}

// The new count has to stay below the next multiple: 998 + 1 = 999 fits in place, while 998 + 2 =
// 1000 moves the data although 1000 elements would hold it.
TEST(Growable, AddToArrayNInPlaceOnlyBelowTheNextMultiple) {
  int src[] = {7, 8};
  int* a = nullptr;
  std::vector<int> start(998);
  for (int k = 0; k < 998; ++k) start[k] = k;
  AddToArrayN(&a, start.data(), 0, 998, 1000);
  int* block = a;
  a[999] = 0;
  AddToArrayN(&a, src, 998, 1, 1000);
  EXPECT_EQ(a, block);
  EXPECT_EQ(a[998], 7);

  int* b = new int[1000];
  for (int k = 0; k < 998; ++k) b[k] = k;
  int* old = b;
  AddToArrayN(&b, src, 998, 2, 1000);  // m = 1001: room 2000
  EXPECT_NE(b, old);
  b[1999] = 0;
  EXPECT_EQ(b[997], 997);
  EXPECT_EQ(b[998], 7);
  EXPECT_EQ(b[999], 8);

  // Adding nothing leaves the block alone, even at a count that is a multiple of the step.
  int* same = b;
  AddToArrayN(&b, src, 1000, 0, 1000);
  EXPECT_EQ(b, same);
  delete[] a;
  delete[] b;
}

TEST(Growable, AddToArrayNOnEmptyAndShortSteps) {
  double src[] = {1, 2, 3, 4, 5};
  double* a = nullptr;
  AddToArrayN(&a, src, 0, 5, 4);  // m = 6: room 8
  a[7] = 0;
  AddToArrayN(&a, src, 5, 2, 4);  // 2 < 4 - 1: in place
  EXPECT_EQ(a[6], 2.0);
  delete[] a;
}

TEST(Growable, ExtendArrayValueKeepsOldAndFillsNew) {
  char** table = new char*[3];
  char* texts[3];
  for (int k = 0; k < 3; ++k) {
    texts[k] = new char[2]{static_cast<char>('a' + k), 0};
    table[k] = texts[k];
  }
  // The cast makes the fill value a char*, so that the element type can be deduced.
  ExtendArrayValue(&table, 3, 5, static_cast<char*>(nullptr));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(table[k], texts[k]);
  EXPECT_EQ(table[3], nullptr);
  EXPECT_EQ(table[4], nullptr);
  // Releases the texts together with the table and accepts the null entries.
  DeleteArray(&table, 5);
  EXPECT_EQ(table, nullptr);

  int* ints = nullptr;
  ExtendArrayValue(&ints, 0, 3, -1);
  ExtendArray(&ints, 3, 4);
  // ExtendArray takes no fill value, so the new element is written here and not read.
  ints[3] = 9;
  EXPECT_EQ(ints[0], -1);
  EXPECT_EQ(ints[2], -1);
  delete[] ints;
}

// The count decides what is released: 2 frees both rows and the table, and 0 frees nothing, so
// alias must keep the address.
TEST(Growable, DeleteArrayCounts) {
  float** rows = new float*[2]{new float[3], nullptr};
  DeleteArray(&rows, 2);
  EXPECT_EQ(rows, nullptr);

  short** kept = new short*[1]{nullptr};
  short** alias = kept;
  DeleteArray(&kept, 0);  // forgets the table without releasing it
  EXPECT_EQ(kept, nullptr);
  delete[] alias;

  int** table = new int*[1]{nullptr};
  DeleteArray(&table, -1);
  EXPECT_EQ(table, nullptr);
}

}  // namespace
