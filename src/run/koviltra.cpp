// KOVILTRA: installs version 06.03 of the code mapping table (DEPARA) in the
// settings table, after two confirmations and only when the control table
// shows period 2026/08 with its credit calculation not yet run.
//
// One statement per line number; the numbers are what the traces print.
#include "run/koviltra.h"

#include "run/procedure.h"

namespace kov {

namespace {

constexpr const char* kConfirm = "Confirma <ENTER>. Cancela <ALT+C>.";
constexpr const char* kAttention = "* * * * * * A t e n c a o * * * * * *";
constexpr const char* kCancelled = "Rotina Cancelada";

// clang-format off
void statements(Procedure& p) {
  p.line(1);  p.clear_screen();
  p.line(2);  p.reset();
  p.line(4);  p.let("WDEPARA", "06.03");
  p.line(8);  p.say(2, 1, "PLOM/TRIVA/HELUN/BOSKI");
  p.line(9);  p.say(4, 1, "Ajusta DEPARA do NUV");
  p.line(11); p.let("WDATPRO", "202608");
  p.line(13); p.say(6, 1, p.join({"Para o Processamento ", p.picture(ref("WDATPRO")), " - DEPARA ",
                                  ref("WDEPARA")}));
  p.line(14); p.tone();
  p.line(15); p.say(8, 1, " ");
  p.line(16); p.wait(kConfirm);
  p.line(17); p.wait(kConfirm);
  p.line(19); p.clear_region(7, 0, 6, 78); p.cursor(7, 0);

  p.line(21); if (!p.file("s_ctr.dbf")) {
  p.line(22);   p.say(12, 1, kAttention);
  p.line(23);   p.say(14, 1, "Instalacao do NUV com problema. Sem S_CTR.DBF");
  p.line(24);   p.say(16, 1, kCancelled);
  p.line(25);   p.say(18, 1, " ");
  p.line(26);   p.tone();
  p.line(27);   p.quit();
              }

  p.line(30); p.use("s_ctr", "CTR");
  p.line(31); p.let("WNMRFLHOK", p.eq(ref("CTR_MVM"), ref("WDATPRO")) &&
                                 p.eq(p.join({ref("CTR_CAD"), ref("CTR_FPO"), ref("CTR_BDP"),
                                              ref("CTR_PRD"), ref("CTR_CRD")}), "1FFFF"));

  p.line(32); if (p.ne(ref("CTR", "CTR_MVM"), ref("WDATPRO"))) {
  p.line(33);   p.say(12, 1, kAttention);
  p.line(34);   p.say(14, 1, p.join({"Data (", p.picture(ref("CTR", "CTR_MVM")), ")",
                                     " difere do Processamento Vigente (", p.picture(ref("WDATPRO")),
                                     ")."}));
  p.line(35);   p.say(16, 1, kCancelled);
  p.line(36);   p.say(18, 1, " ");
  p.line(37);   p.tone();
  p.line(38);   p.quit();
              }

  p.line(40); if (p.is_true(ref("WNMRFLHOK"))) {
  p.line(41);   p.say(12, 1, kAttention);
  p.line(42);   p.say(14, 1, "Calculo do credito realizado. Restaure posicao antes do Valor Bruto.");
  p.line(43);   p.say(16, 1, kCancelled);
  p.line(44);   p.say(18, 1, " ");
  p.line(45);   p.tone();
  p.line(46);   p.quit();
              }

  p.line(49); p.use("s_ss");
  p.line(50); p.replace("SS_DPCNES", ref("WDEPARA"));
  p.line(51); p.commit();
  // The verdict is what record 1 holds in the file after the commit: the
  // update is claimed exactly when the field's bytes there are the version
  // as a write stores it (not so for a table without records, or a field
  // that takes no text and was left as it was).
  p.line(52); if (!p.holds("SS_DPCNES", ref("WDEPARA"))) {
  p.line(52);   p.say(12, 1, kAttention);
  p.line(52);   p.say(14, 1, p.join({"DEPARA ", ref("WDEPARA"), " nao gravado em S_SS.DBF"}));
  p.line(52);   p.say(16, 1, kCancelled);
  p.line(52);   p.say(18, 1, " ");
  p.line(52);   p.tone();
  p.line(52);   p.quit();
              }

  p.line(53); p.say(14, 1, "Finalizado com SUCESSO");
  p.line(54); p.say(16, 1, p.join({"Atualizado DEPARA ", ref("WDEPARA")}));
  p.line(55); p.tone();
  p.line(56);
}
// clang-format on

}  // namespace

void koviltra(Run& run) {
  Procedure procedure(run, "KOVILTRA", "koviltra");
  procedure.perform(statements);
}

}  // namespace kov
