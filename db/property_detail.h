// Internals shared by the property sources; not part of the module's face.
#ifndef KESTREL_DB_PROPERTY_DETAIL_H
#define KESTREL_DB_PROPERTY_DETAIL_H

namespace property_detail {

// Growth step of every in-memory array of a property.
constexpr int kGrowthStep = 1000;

// Elements to allocate for an array of n elements opened with `step`.
int room_for(int n, int step);

}  // namespace property_detail

#endif
