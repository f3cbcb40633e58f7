// The table of the property files of a database entry.
#ifndef KESTREL_LOADER_ENTRY_LAYOUT_H
#define KESTREL_LOADER_ENTRY_LAYOUT_H

#include "db/cairn.h"

// One row of the table of the entry's property files.
struct PropertyListEntry {
  const char* name;  // null ends the table
  int load_in_memory;
  int size;          // elements per item, 0 for varying
  DataType type;
  int kind;          // 0 property, 1 collection
  int enabled;       // 0: never created
};
extern const PropertyListEntry createPropertiesList[];

#endif
