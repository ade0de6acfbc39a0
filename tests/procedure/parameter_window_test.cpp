// The parameter window's stored description: what the event handling and
// the host rely on (numbers, bindings in their order, pictures, radio
// letters) and the texts that must stand exactly as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window.h"
#include "procedure/parameter_window.h"

namespace {

using platform::ControlKind;

TEST(ParameterWindowDescription, BindsTheVariablesInTheirOrder) {
  plema::StoreParameterWindow();
  platform::WindowDesc w = platform::stored_window("PLEMA$PLEMA001");
  EXPECT_EQ(w.title, "Exportacion Comprobante Contable");
  EXPECT_EQ(w.label, "P1$WINDOW");
  std::vector<std::pair<int, std::string>> uses;
  for (const auto& c : w.controls)
    if (!c.use.empty()) uses.emplace_back(c.number, c.use);
  std::vector<std::pair<int, std::string>> expected{
      {2, "GLO.ANO_CONT"},     {4, "LOC.TIPTRF"}, {8, "GLO.MES_CONT"}, {12, "LOC.COMPROBANTE"},
      {14, "GLO.INPUT"},       {15, "GLO.BORRA"}, {20, "GLO.TREG"}};
  EXPECT_EQ(uses, expected);
}

TEST(ParameterWindowDescription, EntriesRadiosAndTextsStandAsGiven) {
  plema::StoreParameterWindow();
  platform::WindowDesc w = platform::stored_window("PLEMA$PLEMA001");
  struct Case {
    int number;
    ControlKind kind;
    const char* text;
    const char* picture;
    const char* hint;
    int parent;
  } cases[] = {
      {2, ControlKind::Entry, "", "s4", "Clase de Prestamo", 0},
      {8, ControlKind::Entry, "", "s2", "Mes Contable", 0},
      {12, ControlKind::Entry, "", "s6", "", 0},
      {14, ControlKind::Entry, "", "s50", "Arhivo a Generar", 0},
      {5, ControlKind::Radio, "Nomina", "", "", 4},
      {6, ControlKind::Radio, "Liquidacion", "", "", 4},
      {7, ControlKind::Radio, "Provision", "", "", 4},
      {15, ControlKind::Option, "Borrar Anterior ", "", "Borrar Anterior", 0},
      {16, ControlKind::Radio, "Si", "", "", 15},
      {17, ControlKind::Radio, "No", "", "", 15},
      {18, ControlKind::Button, "Aceptar", "", "", 0},
      {19, ControlKind::Button, "Cancelar", "", "", 0},
  };
  for (const Case& k : cases) {
    const platform::ControlDesc* c = w.control(k.number);
    ASSERT_NE(c, nullptr) << k.number;
    EXPECT_EQ(c->kind, k.kind) << k.number;
    EXPECT_EQ(c->text, k.text) << k.number;
    EXPECT_EQ(c->picture, k.picture) << k.number;
    EXPECT_EQ(c->hint, k.hint) << k.number;
    EXPECT_EQ(c->parent, k.parent) << k.number;
  }
  ASSERT_EQ(w.controls.size(), 20u);
  for (std::size_t i = 0; i < w.controls.size(); ++i) EXPECT_EQ(w.controls[i].number, int(i) + 1);
}

}  // namespace
