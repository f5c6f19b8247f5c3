/*
 * Holds one shared recursive mutex for as long as a guard lives.
 */
#include "om_guard.h"

#include <mutex>

namespace {
std::recursive_mutex& modelerLock() {
  static std::recursive_mutex m;
  return m;
}
}  // namespace

om_guard::om_guard() { modelerLock().lock(); }

om_guard::~om_guard() { modelerLock().unlock(); }
