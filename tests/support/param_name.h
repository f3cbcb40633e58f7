// Readable names for the cases of a parameterised test.  GoogleTest names a
// case by its printed value, which for a struct is its raw bytes, pointers
// and padding included: names that change from run to run.
#ifndef KESTREL_TESTS_SUPPORT_PARAM_NAME_H
#define KESTREL_TESTS_SUPPORT_PARAM_NAME_H

#include <cctype>
#include <string>

namespace support {

// text with every character that a test name cannot hold replaced by '_',
// and a ".pdb" ending dropped.
inline std::string param_name(std::string text) {
  const std::string pdb = ".pdb";
  if (text.size() > pdb.size() && text.compare(text.size() - pdb.size(), pdb.size(), pdb) == 0)
    text.resize(text.size() - pdb.size());
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

}  // namespace support

#endif
