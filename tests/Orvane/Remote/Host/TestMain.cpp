// The host road's tests run in a program of their own with the application tests' entry.
#include "../../TestMain.cpp"
