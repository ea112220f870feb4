#include "app/tarnvaleapp.h"

CTarnvaleApp theApp;
