#pragma once
// A page opened in a real browser (Debian's chromium, headless): the DOM as
// the browser built it, what its console said, and a screenshot.
#include <string>

namespace plema_test {

struct BrowserPage {
  bool opened = false;       // false: no browser on this machine, or it failed (`log` says why)
  std::string dom;           // the document as the browser serialises it
  std::string console;       // the console's messages, one a line; "" when none
  std::string log;           // everything the browser printed
};

// True when a headless chromium can be run.
bool have_browser();

// Opens `html_path` in a window of `width` x `height` pixels; with a
// `screenshot` path, also saves a PNG of the page there.
BrowserPage open_in_browser(const std::string& html_path, const std::string& screenshot = "",
                            int width = 1200, int height = 1600);

}  // namespace plema_test
