#include "app/startup.h"
#include "platform/window/embedded_assets.h"

int main(int argc, char** argv) { return qv::app::run(argc, argv, qv::platform::embedded_assets()); }
