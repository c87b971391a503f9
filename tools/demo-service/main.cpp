// tessavo-demo-service: the command line, then the server loop.
#include "tools/demo-service/DemoService.h"

int main(int argc, char** argv) {
    Options opt;
    const int code = ParseCommandLine(argc, argv, opt);
    if (code >= 0) return code;
    return RunServer(opt);
}
