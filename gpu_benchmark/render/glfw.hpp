#pragma once
// GLFW without its own OpenGL header: libepoxy provides the GL declarations.
#ifndef GLFW_INCLUDE_NONE
#define GLFW_INCLUDE_NONE
#endif
#include <GLFW/glfw3.h>
