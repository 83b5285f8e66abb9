/*
 * Passes the command line and the embedded assets to qv::app::run.
 */
#include "app/startup.h"
#include "window/embedded_assets.h"

int main(int argc, char** argv) { return qv::app::run(argc, argv, qv::window::embedded_assets()); }
