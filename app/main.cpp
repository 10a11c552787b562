/*
 * Prints the program name and version, then exits with 0.
 */
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("zorbi21 %s\n", ZORBI_VERSION_TEXT);
    return 0;
}
