// Entry point of quarro-live. Start-up and wiring grow here as the managers land.
#include <cstdio>

int main(int argc, char** argv) {
  std::puts("quarro-live: the match engine is built; the server and console are not wired into this build yet.");
  return 0;
}
