#ifndef VYTXML_XmlSetup_H
#define VYTXML_XmlSetup_H
// The service's one first-use setup, run once per process by whichever
// entry point is called first: libxml2's allocations are routed through the
// service's memory hooks (XmlMemory.h), which must happen before libxml2
// sets itself up, then libxml2 is set up and the encodings it lacks are
// registered. Every entry point calls Setup(), so nothing reaches libxml2
// before it has run, and concurrent first calls wait for the one that runs it.

namespace vytxml {

// Runs the setup once; later calls return at once. Throws std::bad_alloc
// when an allocation failed during the setup, which is then tried again by
// the next call.
void Setup();

}  // namespace vytxml

#endif
