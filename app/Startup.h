#pragma once

// The program from its entry to its exit status, over whatever backend is installed.
int StartProgram();

void _Main();
void _EarlyStartup();
void _NewAppInstance();
