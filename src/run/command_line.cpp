/*
 * Builds the answers to the two informational arguments as plain strings. information_request
 * picks the answer, and help_text takes the finished version line as its heading, so both answers
 * begin alike. Nothing is printed here: the caller writes the text.
 */
#include "run/command_line.h"

namespace kov {

std::string version_text(std::string_view version, std::string_view commit) {
  std::string text = "koviltra ";
  text += version;
  if (!commit.empty()) {
    text += " (commit ";
    text += commit;
    text += ")";
  }
  // The line feed belongs to the version line itself; help_text relies on it to start the usage on
  // a new line.
  return text + "\n";
}

std::string help_text(std::string_view version_line) {
  // Plain ASCII, as on the program's screens: any console shows it as written.
  std::string text(version_line);
  text +=
      "Grava a versao 06.03 da tabela DEPARA em SS_DPCNES do registro 1 de\n"
      "s_ss.dbf, se s_ctr.dbf estiver no periodo 2026/08 e o calculo do\n"
      "credito do periodo ainda nao tiver sido feito.\n"
      "\n"
      "Uso: koviltra [//NOALERT]\n"
      "\n"
      "Execute no diretorio que contem s_ctr.dbf e s_ss.dbf, num terminal\n"
      "(Linux) ou no console do Windows (cmd.exe, PowerShell). Confirme duas\n"
      "vezes com ENTER; ALT+C cancela.\n"
      "\n"
      "  //NOALERT  nao mostra a caixa de erro: uma falha encerra na hora,\n"
      "             com a mensagem na saida de erro e codigo 1\n"
      "  --version  mostra a versao e termina\n"
      "  --help     mostra este texto e termina\n"
      "\n"
      "Codigos de saida:\n"
      "  0  atualizado, aviso (nada gravado) ou cancelado\n"
      "  1  Quit na caixa de erro, falha com //NOALERT, ou erro irrecuperavel\n";
  return text;
}

std::optional<std::string> information_request(const std::vector<std::string>& args,
                                               std::string_view version, std::string_view commit) {
  // The count is tested first, so args[0] exists below. The match is exact: "--help" with
  // "//NOALERT" is two arguments and yields no value, as does "--HELP".
  if (args.size() != 1) return std::nullopt;
  if (args[0] == "--version") return version_text(version, commit);
  if (args[0] == "--help") return help_text(version_text(version, commit));
  return std::nullopt;
}

}  // namespace kov
