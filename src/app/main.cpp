#include "app/startup.h"

int main(int argc, char** argv) {
  // The window host plugs in here: a factory of its platform::AppHost.
  return qv::app::run(argc, argv, qv::app::AppHostFactory());
}
