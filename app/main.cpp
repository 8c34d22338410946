/*
 * Sets the heap bounds before run_main can start any thread.
 */
#include "app/heap_bounds.hpp"
#include "app/process_entry.hpp"

int main(int argc, char** argv)
{
    varn::set_heap_bounds();
    return varn::run_main(argc, argv);
}
