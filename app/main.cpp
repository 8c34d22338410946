#include "app/shell/process_entry.hpp"

int main(int argc, char** argv)
{
    return varn::run_main(argc, argv);
}
