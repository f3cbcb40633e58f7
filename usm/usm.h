// USM: the universal similarity metric, a normalised compression distance
// between the whitespace-free token streams of two files.
#ifndef KESTREL_USM_USM_H
#define KESTREL_USM_USM_H

#include <set>
#include <string>
#include <vector>

#include <boost/functional/hash.hpp>
#include <boost/unordered_map.hpp>

// Length in bytes of the gzip member (header, raw deflate at zlib's default
// level, trailer) of the concatenated tokens.
template <typename T>
int compressIt(std::vector<T> tokens);

// 1 when name begins with one of the query names, else 0.
int iComp(std::string name, std::set<std::string> queries);

class USM {
 public:
  // Keyed by the bare file name; the iteration order of structure_tokens
  // fixes the order of the result lines.
  boost::unordered_map<std::string, std::vector<std::string>, boost::hash<std::string>>
      structure_tokens;
  boost::unordered_map<std::string, int, boost::hash<std::string>> compressed_sizes;

  // Path of file k is directory immediately followed by names[k].
  void load_data(int count, const char* directory, char** names);
  // Prints one result line per query file and non-query file.
  void calculate_pairwise_distances(std::set<std::string> queries);
  // Distance of the pair (x, y) from their single sizes and token lists.
  double calculate_pairwise_distances(int& size_x, int& size_y, std::vector<std::string>& x,
                                      std::vector<std::string>& y);
};

#endif
