// Placeholder until the database engine lands.
