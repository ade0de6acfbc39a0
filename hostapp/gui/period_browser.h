#pragma once
// The host's period browser: a dialog listing the accounting periods (CPC
// rows) of the user's company GLO.CIAUSR, newest first, with the period of
// the CPC key preselected when it is there. A row whose date (FECHA) is no
// valid date is no period and is not listed. Reads through the calling
// thread's connection.
#include <cstdint>

class QWidget;

namespace hostapp::gui {

// Shows the browser modally over `parent`. Choosing a period reads it into
// the CPC buffer and answers 1; leaving it answers 2 and leaves the buffer as
// it was. A database that cannot be read is a stop message and answers 2.
std::uint8_t browse_periods(QWidget* parent);

// Makes browse_periods the calling thread's period browser, shown over the
// active window.
void install_period_browser();

}  // namespace hostapp::gui
