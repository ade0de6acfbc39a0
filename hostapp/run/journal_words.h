#pragma once
// What every run says of its journal row and of the earlier export of its
// voucher, in one wording for plema export, plema gui and each job of plema
// batch. Texts from the journal are made safe for a terminal here.
#include <string>
#include <vector>

#include "hostapp/journal/journal.h"
#include "hostapp/verify/write_summary.h"

namespace hostapp::run {

// The voucher as a run selects it: voucher '206' of 2026-11 (company '01',
// type L).
std::string voucher_words(const journal::RunKey& k);

// One line naming an earlier export: when, who, which file, its totals.
std::string describe(const journal::Entry& e);

// The warning that a run repeats the `earlier` export of its voucher.
std::string exported_before(const journal::RunKey& key, const journal::Entry& earlier);

// The one warning of a journal that fails a run, without the program's
// name: "the export WHAT: REASON", the reason made safe for a terminal.
std::string journal_warning(const std::string& what, const std::string& reason);

// What a run that ended well but wrote no line says of it (a mistyped
// voucher or period looks just like it): the selection and what became of
// `file` (`start` is the run's row as it started: what the file held).
std::string empty_selection(const journal::Entry& start, const std::string& file);

// A warning for each line of the run that `plema verify` would call an
// error (the first few; a part that does not balance among them: the ERP
// refuses an unbalanced document), and one for the rest, which names the
// command that lists them with `shown`, the output file.
std::vector<std::string> line_warnings(const WriteSummary& summary, const std::string& shown);

// What the lines of a run that started as `start` and ended as `end` are
// beside the `earlier` export of its voucher: "the same content as export
// 12", how the totals differ from it, or, for a run that appended to the
// file that export left, that the file now holds the voucher `times` times
// ("twice", "three times").
std::string compared_with(const journal::Entry& start, const journal::Entry& earlier,
                          const journal::Entry& end, int times = 2);

// What a run says of a row it completed for a killed run that was
// publishing its file: whether the file holds it, and so whether it counts
// as an export.
std::string recovered_line(const journal::Entry& e);

// Why a run with --once does not start while killed runs' rows of its
// voucher cannot be judged (`undecided`, each named with why).
std::string undecided_words(const std::vector<journal::Entry>& undecided);

}  // namespace hostapp::run
