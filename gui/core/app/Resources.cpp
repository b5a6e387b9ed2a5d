// The artwork lives in a static library: its registration must be asked for by name.
#include "app/Resources.h"

#include <QtGlobal>

static void initQuorlinArtwork() {
    Q_INIT_RESOURCE(quorlin);
}

namespace QuorlinGui {

void initResources() {
    static const bool done = (initQuorlinArtwork(), true);
    (void)done;
}

} // namespace QuorlinGui
