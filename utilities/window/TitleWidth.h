// Fixed-size windows grow to show their whole title: a translated title is often longer than
// the English one the layout was drawn for.
#pragma once

class QString;
class QWidget;

namespace PelkUtilities {

// The width a window needs for its title bar to show `title` whole: the text in the bold
// font title bars use, plus room for the window's icon and buttons.
int widthForTitle(const QWidget* window, const QString& title);

// Widens a fixed-size window to widthForTitle (it never shrinks) and returns the pixels it
// grew by, for the window to move its right-hand controls along.
int fitFixedWidthToTitle(QWidget* window);

} // namespace PelkUtilities
