// Collections: declared by the collection module.
