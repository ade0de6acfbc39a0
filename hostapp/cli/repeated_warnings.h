#pragma once
// The module's warnings of one kind, capped as the checks of the lines are:
// a large file may warn once per document ("Aviso: el encabezado del
// documento 10001 lleva la referencia ########"), and thousands of such
// lines would hide everything else. The first few of each kind are shown,
// then one line says how many more there were and where they are listed.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace hostapp::cli {

class RepeatedWarnings {
 public:
  static constexpr std::size_t kShown = 10;   // of each kind

  // Whether `text` is to be shown: the first kShown of its kind are. A kind
  // is the text's first five words (what names the document or the line
  // comes after them).
  bool take(const std::string& text);

  // One line for each kind with more than kShown: "and N more like
  // "KIND...": plema verify FILE lists them", `file` the output as shown.
  std::vector<std::string> more(const std::string& file) const;

 private:
  std::vector<std::string> order_;              // the kinds in the order first met
  std::map<std::string, std::size_t> counts_;
};

}  // namespace hostapp::cli
