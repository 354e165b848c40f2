// The map sources' meta-objects are generated from this unit's header.
#include "Views/Support/MapVocabulary.h"
