// Makes the program's icons, toolbar images and splash picture available as Qt resources.
#pragma once

namespace QuorlinGui {

void initResources();

} // namespace QuorlinGui
