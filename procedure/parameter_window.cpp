// The parameter window's event handling: the month completed to two digits,
// the period validation against CPC, the period browser, and "Aceptar" (the
// fields, the period and the output file checked) / "Cancelar".
#include "procedure/parameter_window.h"

#include "export/selection.h"
#include "host/binlo.h"
#include "host/teska.h"
#include "host/vordal.h"
#include "platform/file_names.h"
#include "platform/message.h"
#include "platform/picture.h"
#include "procedure/module_interface.h"

namespace plema {
namespace {

using platform::EventKind;
using namespace controls;

// True when the CPC buffer's key is the entered period: the user's company,
// year and month, trailing blanks disregarded.
bool KeyIsEnteredPeriod(const ExportState& s) {
  const vordal::CPCRecord& cpc = vordal::CPC();
  return platform::equal(platform::cstr(cpc.CIA), vordal::GLO.CIAUSR.get()) &&
         platform::equal(platform::cstr(cpc.ANO), s.run.PERIODO.ANO_CONT.view()) &&
         platform::equal(platform::cstr(cpc.MES), s.run.PERIODO.MES_CONT.view());
}

// The CPC key of the entered period: the user's company, year and month.
// A buffer that held another period holds none once its key changes.
void FillPeriodKey(ExportState& s) {
  if (!KeyIsEnteredPeriod(s)) s.PeriodHeld = 0;
  vordal::CPCRecord& cpc = vordal::CPC();
  platform::assign_cstr(cpc.CIA, vordal::GLO.CIAUSR.get());
  platform::assign_cstr(cpc.ANO, s.run.PERIODO.ANO_CONT.view());
  platform::assign_cstr(cpc.MES, s.run.PERIODO.MES_CONT.view());
}

// Opens the host's period browser on the key filled; true when a period was
// chosen, which is then in the CPC buffer.
bool BrowsePeriods(ExportState& s) {
  vordal::GLOBALREQUEST() = vordal::kSelectRecord;
  teska::TSK_BRWCPC();
  s.LocalResponse = vordal::GLOBALRESPONSE();
  if (s.LocalResponse != vordal::kCompleted) return false;
  s.run.PERIODO.ANO_CONT = platform::cstr(vordal::CPC().ANO);
  s.PeriodHeld = 1;
  return true;
}

// The year accepted: the period must exist in CPC, or be chosen in the
// browser. Answers whether the default handling is skipped.
bool ValidatePeriod(ExportState& s) {
  const platform::ControlDesc* year = s.window->desc().control(kYear);
  if (!s.run.PERIODO.ANO_CONT.blank() || (year && year->required)) {
    FillPeriodKey(s);
    // A read that failed is told as such; only a period that is not there
    // opens the browser.
    const std::uint8_t found = vordal::Access_CPC().Fetch();
    if (found == 0) {
      s.PeriodHeld = 1;
    } else {
      s.PeriodHeld = 0;   // a failed read leaves the buffer as it was: not this period
      if (KeyedReadFailed(found, "CPC") || !BrowsePeriods(s)) {
        s.window->select(kYear);
        return true;
      }
    }
  }
  // Also when the read was skipped: the month is whatever the CPC buffer holds.
  s.run.PERIODO.MES_CONT = platform::cstr(vordal::CPC().MES);
  RefreshWindow(s);
  return false;
}

// A month typed with one digit is that month: "3" is "03", as the periods
// store it.
void CompleteMonth(ExportState& s) {
  const std::string_view month = s.run.PERIODO.MES_CONT.clipped();
  if (month.size() != 1 || month[0] < '1' || month[0] > '9') return;
  const char two[] = {'0', month[0]};
  s.run.PERIODO.MES_CONT = std::string_view(two, 2);
  s.window->redisplay(kMonth);
}

void LookUpPeriod(ExportState& s) {
  FillPeriodKey(s);
  BrowsePeriods(s);
  s.run.PERIODO.MES_CONT = platform::cstr(vordal::CPC().MES);
  s.ForceRefresh = 1;
  RefreshWindow(s);
}

// The file the export would open (the name without its trailing blanks)
// must be one an export may write: never the host's database or a file
// beside it, nor the trace file, whatever spelling or link names them. A
// refused name is told before anything is written, with the focus on the
// file's entry. True when it was refused.
bool RefusedOutput(ExportState& s) {
  const std::string name(platform::clip(vordal::GLO.INPUT.get()));
  const std::string why = platform::output_refusal(name);
  if (why.empty()) return false;
  platform::message("No se puede usar el archivo de salida " + name + ": " + why + ": give another name", "",
                    platform::Icon::Stop);
  s.window->select(kFile);
  return true;
}

// A run stopped because the period or a setting changed since the window
// read them: the window stays open with its entries, and reads them again,
// so that "Aceptar" exports the current state. A period that is gone is no
// longer held. True when it was so.
bool ReadAgainWhenChanged(ExportState& s) {
  if (!vordal::ResetChangedState()) return false;
  ReadTraceSetting(s);
  FillPeriodKey(s);
  const std::uint8_t found = vordal::Access_CPC().Fetch();
  s.PeriodHeld = found == 0 ? 1 : 0;
  if (found != 0 && KeyedReadFailed(found, "CPC")) s.window->select(kYear);
  s.window->redisplay();
  return true;
}

// "Aceptar" also needs the entered period found: otherwise the lines would
// carry the date of no period, or of one looked up before.
bool Aceptar(ExportState& s) {
  if (s.run.PERIODO.ANO_CONT.blank() || s.run.PERIODO.MES_CONT.blank() ||
      s.run.LOC.COMPROBANTE.blank() || platform::is_blank(vordal::GLO.INPUT.get()) ||
      !s.PeriodHeld || !KeyIsEnteredPeriod(s)) {
    platform::message("Indique Campos de Pantalla", "", platform::Icon::Exclamation);
    s.window->select(kYear);
    return true;
  }
  if (RefusedOutput(s)) return true;
  s.window->set_busy(true);
  vordal::GLO.TREG = 0;
  ProcesaArchivo(s.run);
  vordal::GLO.TREG = 0;
  s.window->set_busy(false);
  if (ReadAgainWhenChanged(s)) return true;
  s.window->redisplay();
  s.window->post(EventKind::CloseWindow);
  return false;
}

// The first open or focus event initializes the window; true when this was it.
bool InitializeOnce(ExportState& s) {
  if (s.WindowInitialized != 0) return false;
  InitializeWindow(s);
  s.WindowInitialized = 1;
  return true;
}

// Handles one event; answers whether the window's default handling is skipped.
bool HandleEvent(ExportState& s, const platform::Event& e) {
  platform::Window& w = *s.window;
  switch (e.kind) {
    case EventKind::OpenWindow:
      InitializeOnce(s);
      w.select(kPrompt);
      return false;
    case EventKind::GainFocus:
      s.ForceRefresh = 1;
      if (!InitializeOnce(s)) RefreshWindow(s);
      return false;
    case EventKind::RejectedEntry:
      platform::beep(150, 16);
      w.redisplay(e.control);
      w.select(e.control);
      return false;
    case EventKind::CloseWindow:
      return false;
    case EventKind::Accepted:
      break;
  }
  switch (e.control) {
    case kYear:
      return ValidatePeriod(s);
    case kMonth:
      CompleteMonth(s);
      return false;
    case kLookup:
      LookUpPeriod(s);
      return false;
    case kAceptar:
      return Aceptar(s);
    case kCancelar:
      s.LocalResponse = vordal::kCancelled;
      w.post(EventKind::CloseWindow);
      return false;
    default:
      return false;
  }
}

}  // namespace

void ReadTraceSetting(ExportState& s) {
  const std::string trace = binlo::LEERVSV("DARO:PLEMA", 0, "Visualizar DLL PLEMA", "Numerica", "");
  s.run.LOC.VISUALIZAR = platform::low_byte(platform::to_number(trace));
}

void RefreshWindow(ExportState& s) {
  if (s.window->accept_all()) return;
  s.window->redisplay();
  s.ForceRefresh = 0;
}

void InitializeWindow(ExportState& s) { RefreshWindow(s); }

void RunWindow(ExportState& s) {
  for (;;) {
    platform::Event e = s.window->next_event();
    bool skip = HandleEvent(s, e);
    if (s.window->finish(e, skip)) return;
  }
}

}  // namespace plema
