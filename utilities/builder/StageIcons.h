// The four 16x16 state icons of the stage list, drawn rather than loaded: crisp at any scale.
#pragma once

#include <QPixmap>

namespace PelkUtilities {

enum class StageIcon { Done, Pending, Running, Failed };

QPixmap stageIcon(StageIcon which, qreal devicePixelRatio = 1.0);

} // namespace PelkUtilities
