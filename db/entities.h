// Residue dictionary and entity accessors.
