// The procedure's start-up, its return path and its tear-down.
#include "procedure/procedure.h"

#include <exception>
#include <string>

#include "export/arc.h"
#include "host/vordal.h"
#include "platform/message.h"
#include "procedure/parameter_window.h"

namespace plema {
namespace {

constexpr int kSetUpAgain = 411;   // the platform's runtime error: set-up re-entered

// Prepares the thread's output file on the thread's first call. Answers false
// when a set-up begun in this thread has not finished.
bool SetUpThread() {
  std::int32_t& flag = ThreadSetupFlag();
  if (flag > 0) return true;
  if (flag < 0) {
    platform::runtime_error(kSetUpAgain,
                            "the module's set-up in this thread was entered again before it "
                            "finished; end the host thread and call again from a new one");
    return false;
  }
  flag = -1;
  SetupARC();
  flag = 1;
  return true;
}

// The working state of this call and its window, not shown yet.
void BuildState(ExportState& s) {
  RunState& r = s.run;
  r.LOC.TTLREC = 0;
  r.LOC.REGTXT = 0;
  r.LOC.TIPTRF.clear();
  r.LOC.DOCUMENTO.clear();
  r.w_Valor = 0.0;
  r.LOC.NROLIN.clear();
  r.RTX.clear();
  r.RP0.clear();
  r.RP1.clear();

  r.LOC.MCNANT = std::make_unique<vordal::MCNRecord>();   // an empty row: all zero

  s.LocalResponse = 0;
  s.FilesOpened = 0;
  s.WindowOpened = 0;
  s.WindowInitialized = 0;
  s.ForceRefresh = 0;
  r.LOC.COMPROBANTE.clear();
  r.PERIODO.ANO_CONT.clear();
  r.PERIODO.MES_CONT.clear();

  r.LOC.SQL = std::make_unique<char[]>(kSQLSize);

  StoreParameterWindow();
  s.window = std::make_unique<platform::Window>(
      platform::stored_window(kParameterWindow),
      std::vector<platform::Binding>{r.PERIODO.ANO_CONT, r.LOC.TIPTRF, r.PERIODO.MES_CONT,
                                     r.LOC.COMPROBANTE, vordal::GLO.INPUT, vordal::GLO.BORRA,
                                     vordal::GLO.TREG});
  r.redisplay = [&s] { s.window->redisplay(); };

  r.LOC.VISUALIZAR = 0;
  r.TOT = std::make_unique<Totals>();
}

void OpenFiles(ExportState& s) {
  vordal::Relate_CCO().Open(0);
  vordal::Relate_MCN().Open(0);
  vordal::Access_CPC().UseFile(2);
  vordal::Access_WAD().UseFile(2);
  s.FilesOpened = 1;
  s.window->open();
  s.WindowOpened = 1;
}

// From the host's request to the end of the window.
void Run(ExportState& s) {
  s.LocalResponse = vordal::kCancelled;
  s.ForceRefresh = 0;
  vordal::GLOBALREQUEST() = vordal::kNoRequest;
  vordal::GLOBALRESPONSE() = vordal::kNoResponse;
  if (platform::key_code() == platform::kRightButtonKey) platform::set_key_code(0);

  OpenFiles(s);

  s.run.LOC.TIPTRF = kDefaultTransferType;
  s.run.LOC.COMPROBANTE = kDefaultVoucher;

  ReadTraceSetting(s);

  s.window->redisplay();
  RunWindow(s);
}

void ProcedureReturn(ExportState& s) {
  vordal::Relate_CCO().Close(0);
  vordal::Relate_MCN().Close(0);
  if (s.WindowOpened != 0) s.window->close();
  vordal::GLOBALRESPONSE() =
      s.LocalResponse != 0 ? static_cast<std::uint8_t>(s.LocalResponse & 0xFF) : vordal::kCancelled;
}

void TearDown(ExportState& s) {
  if (s.window) s.window->end_loops();
  s.run.TOT.reset();
  s.window.reset();
  s.run.LOC.SQL.reset();
  s.run.LOC.MCNANT.reset();
}

}  // namespace

std::int32_t& ThreadSetupFlag() {
  thread_local std::int32_t flag = 0;
  return flag;
}

void ReportFailure() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    platform::stop(std::string("the export procedure failed: ") + e.what());
  } catch (...) {
    platform::stop("the export procedure failed");
  }
}

void PLEMA() {
  ExportState s;
  bool built = false;
  // The exit point: whatever happens once the state is built, the tables are
  // closed and a response is left for the host.
  try {
    if (!SetUpThread()) {
      vordal::GLOBALREQUEST() = vordal::kNoRequest;
      vordal::GLOBALRESPONSE() = vordal::kCancelled;
      return;
    }
    BuildState(s);
    built = true;
    Run(s);
  } catch (...) {
    ReportFailure();
  }
  if (built)
    ProcedureReturn(s);
  else
    vordal::GLOBALRESPONSE() = vordal::kCancelled;
  TearDown(s);
}

}  // namespace plema
