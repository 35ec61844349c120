#pragma once

// Installs the real Linux implementation of every port. Called once, by the program's start-up.
void InstallLinuxBackend();
