// The checker's line layout is the module's record: the same fields in the
// same order, each at the record's offset and of its width, end to end over
// the whole line. The two are written apart on purpose; this holds them
// together.
#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "export/rtx.h"
#include "hostapp/verify/line_layout.h"

namespace plema_test {
namespace {

namespace layout = hostapp::line_layout;

struct RecordField {
  std::string_view name;
  std::size_t offset, width;
};

#define RECORD_FIELD(name) RecordField{#name, offsetof(plema::RTXRecord, name), sizeof(plema::RTXRecord::name)}

const std::vector<RecordField> kRecord = {
    RECORD_FIELD(TP_REG),   RECORD_FIELD(FCHDCT),   RECORD_FIELD(CLADCT),    RECORD_FIELD(SOCIEDAD),
    RECORD_FIELD(FTECONT),  RECORD_FIELD(MONEDA),   RECORD_FIELD(FILLER1),   RECORD_FIELD(DCTCMP),
    RECORD_FIELD(TEXTOCAB), RECORD_FIELD(TIPRGT),   RECORD_FIELD(TIPOPR),    RECORD_FIELD(CDGCNT),
    RECORD_FIELD(VLRTRS),   RECORD_FIELD(DIVISION), RECORD_FIELD(IVA),       RECORD_FIELD(CCOPEP),
    RECORD_FIELD(CTGASTO),  RECORD_FIELD(CTBENEF),  RECORD_FIELD(FCHVLR),    RECORD_FIELD(OTROGASTO),
    RECORD_FIELD(GRAFO),    RECORD_FIELD(OPER),     RECORD_FIELD(NOMBRE)};

TEST(LineLayout, EachFieldIsTheRecordsFieldAtItsOffset) {
  ASSERT_EQ(std::size(layout::kFields), kRecord.size());
  int next = 1;
  for (std::size_t i = 0; i < kRecord.size(); ++i) {
    const layout::Field& f = layout::kFields[i];
    EXPECT_EQ(f.name, kRecord[i].name);
    EXPECT_EQ(f.from, next) << f.name << " does not follow the field before it";
    EXPECT_EQ(static_cast<std::size_t>(f.from - 1), kRecord[i].offset) << f.name;
    EXPECT_EQ(static_cast<std::size_t>(f.width()), kRecord[i].width) << f.name;
    next = f.to + 1;
  }
  EXPECT_EQ(next - 1, layout::kLineWidth);
  EXPECT_EQ(static_cast<std::size_t>(layout::kLineWidth), sizeof(plema::RTXRecord));
  EXPECT_EQ(static_cast<std::size_t>(layout::kHeaderArea.width()), plema::kHeaderWidth);
  EXPECT_EQ(static_cast<std::size_t>(layout::kDetailArea.from - 1), offsetof(plema::RTXRecord, TIPRGT));
  EXPECT_EQ(layout::kDetailArea.to, layout::kLineWidth);
}

// A field's bytes are its own columns of a line, counted from 1: a line
// whose every column holds its number's last digit shows which it reads.
TEST(LineLayout, AFieldReadsItsOwnColumnsOfALine) {
  std::string line;
  for (int column = 1; column <= layout::kLineWidth; ++column) line += static_cast<char>('0' + column % 10);
  EXPECT_EQ(layout::TP_REG.of(line), "1");
  EXPECT_EQ(layout::TIPRGT.of(line), "3");                    // column 83
  EXPECT_EQ(layout::kPesos.of(line), "67890123456");          // columns 96-106
  EXPECT_EQ(layout::kCents.of(line), "789");                  // columns 107-109
  EXPECT_EQ(layout::kReference.of(line), "23456789");         // columns 42-49
  EXPECT_EQ(layout::kAfterReference.of(line), "01234567");    // columns 50-57
  EXPECT_EQ(layout::NOMBRE.of(line).size(), 50u);
  EXPECT_EQ(layout::NOMBRE.of(line).back(), '7');             // column 247
}

}  // namespace
}  // namespace plema_test
