// Refitter: the client's upgrade program. Started by the client through
// Verlift with the command line "Upgrade|<14 fields>|", which it accepts and
// ignores; its working directory is the client's folder.
#include <QApplication>

#include "refitter/refitter_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  refitter::ArmTestAutoClose();
  return refitter::RunRefitter();
}
