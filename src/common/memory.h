#pragma once

namespace tovira {

// Keeps freed heap memory for reuse instead of handing it back to the system at once. Listing a
// large word book builds tens of megabytes of records and reply text; returned to the system
// after each call, every listing would fault all of it in again.
void keep_freed_memory();

}  // namespace tovira
