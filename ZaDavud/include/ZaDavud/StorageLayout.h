// The storage layout, from the storage component (kept here for the library's callers).
#pragma once
#include "Storage/StorageLayout.h"
