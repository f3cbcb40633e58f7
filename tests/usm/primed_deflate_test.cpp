#include "usm/primed_deflate.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "usm/contact_map.h"
#include "usm/usm.h"

namespace {

// The whitespace-free token stream and the contact map of real files.
std::vector<std::string> texts_of(const std::vector<std::string>& paths) {
  std::vector<std::string> texts;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::string text, token;
    while (in >> token) text += token;
    texts.push_back(text);
    texts.push_back(read_contact_map(path).text);
  }
  return texts;
}

// Continuing a kept state, or one stream over both texts, must give the
// length Boost's compressor gives the two texts joined, byte for byte.
TEST(PrimedDeflate, LengthsEqualCompressingTheJoinedTexts) {
  // A lactate dehydrogenase (its text is several deflate windows long), a
  // cytochrome and a zinc finger.
  const std::string data = KESTREL_TEST_DATA;
  std::vector<std::string> texts = texts_of(
      {data + "/pdb/1a5z_A.pdb", data + "/pdb/d1cih__.pdb", data + "/pdb/1ard.pdb"});
  texts.push_back("");
  for (size_t i = 0; i < texts.size(); ++i) {
    PrimedDeflate primed(texts[i]);
    EXPECT_EQ(primed.gzip_length_with(""), compressIt(std::vector<std::string>{texts[i]})) << i;
    for (size_t j = 0; j < texts.size(); ++j) {
      const int joined = compressIt(std::vector<std::string>{texts[i] + texts[j]});
      EXPECT_EQ(primed.gzip_length_with(texts[j]), joined) << i << " " << j;
      EXPECT_EQ(gzip_length_of_pair(texts[i], texts[j]), joined) << i << " " << j;
    }
  }
}

}  // namespace
