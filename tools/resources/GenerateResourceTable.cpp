/*
 * Runs the resource table generator on the arguments after the program name.
 */
#include "ResourceTableGenerator.h"

#include <iostream>

int main(int argc, char** argv)
{
    return VRB::runResourceTableGenerator(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
}
