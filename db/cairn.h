// The cairn database engine: database handle, growable arrays, property
// files, collections and the typed accessors of residues, chains and atoms.
#ifndef KESTREL_DB_CAIRN_H
#define KESTREL_DB_CAIRN_H

#include "db/database.h"
#include "db/growable.h"
#include "db/property.h"
#include "db/collection.h"
#include "db/entities.h"

#endif
