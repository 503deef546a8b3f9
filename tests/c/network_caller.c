/* A caller written in C that deploys over TCP through the function tables:
   it starts the target program on an ephemeral port of loopback, points the
   services INI of a controller root at it, deploys two assemblies, reads
   them back in a second lock and undeploys them.
     network_caller TARGET_PROGRAM WORK_DIRECTORY
   The environment variable VEXO_TARGET_PROGRAM, when set, names the program. */
#define _POSIX_C_SOURCE 200809L

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "vexo/vexo_host_end.h"

/* Runs a full deployment against a live target process and counts only failures, which decide the
   exit status. main prepares the directories, starts the target, waits for its port and writes
   that port into the INI before Deploy creates the endpoint. Deploy uses two locks: the first
   sends both packages, the second reads them back and removes them. Afterwards main stops the
   target and counts an unclean exit as a failure as well. */
static int g_failed;

/* Evaluates the call once and goes on after a mismatch, so one run can report several failures. */
#define CHECK_HR(expr, expected)                                                          \
  do {                                                                                    \
    const HRESULT hr_ = (expr);                                                           \
    if (hr_ != (expected)) {                                                              \
      ++g_failed;                                                                         \
      fprintf(stderr, "%s:%d: %s returned 0x%08X, not 0x%08X\n", __FILE__, __LINE__, #expr, \
              (unsigned)hr_, (unsigned)(expected));                                       \
    }                                                                                     \
  } while (0)

static void WriteFile(const char* path, const char* text) {
  FILE* f = fopen(path, "w");
  if (f == NULL) exit(2);
  fputs(text, f);
  fclose(f);
}

/* The target's port once its port file is complete; 0 after about 20 s. */
static int WaitForPort(const char* path) {
  /* Ten milliseconds per wait; 2000 rounds make the 20 seconds. */
  const struct timespec step = {0, 10000000};
  int i;
  for (i = 0; i < 2000; ++i) {
    char text[16] = {0};
    FILE* f = fopen(path, "r");
    if (f != NULL) {
      const size_t n = fread(text, 1, sizeof text - 1, f);
      fclose(f);
      /* The newline marks a finished write: "412" alone keeps the loop waiting, while "41234" with
         a newline returns 41234. The zeroed buffer is one byte larger than the read, so atoi finds
         a terminator. */
      if (n > 0 && text[n - 1] == '\n') return atoi(text);
    }
    nanosleep(&step, NULL);
  }
  return 0;
}

/* Gives the caller one reference to release. The six resource bytes have no terminator; their size
   is passed along. */
static IuxAssembly* NewPackage(const VEXO_WCHAR* identity, const VEXO_WCHAR* dependency) {
  static const GUID handler = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
  static const uint8_t resource[] = {'c', 'a', 'l', 'l', 'e', 'r'};
  IuxAssembly* p = NULL;
  CHECK_HR(CreateAssemblyPackage(&p), S_OK);
  if (p == NULL) exit(1);
  CHECK_HR(p->lpVtbl->SetIdentity(p, identity), S_OK);
  CHECK_HR(p->lpVtbl->SetHandlerId(p, handler), S_OK);
  CHECK_HR(p->lpVtbl->SetResource(p, resource, sizeof resource), S_OK);
  if (dependency != NULL) CHECK_HR(p->lpVtbl->AddDependency(p, dependency), S_OK);
  return p;
}

static void Deploy(void) {
  /* Spelled out as single characters, so the closing 0 has to be written by hand in each array. */
  static const VEXO_WCHAR kRig[] = {'R', 'i', 'g', 0};
  static const VEXO_WCHAR kHost[] = {'1', '2', '7', '.', '0', '.', '0', '.', '1', 0};
  static const VEXO_WCHAR kBase[] = {'B', 'a', 's', 'e', 0};
  static const VEXO_WCHAR kApp[] = {'A', 'p', 'p', 0};
  IuxAssemblyHostEndPoint2* ep = NULL;
  IuxAssembly* app = NewPackage(kApp, kBase);
  IuxAssembly* base = NewPackage(kBase, NULL);
  IuxAssembly** all = NULL;
  _currentItemStatus* statuses = NULL;
  VEXO_WCHAR** names = NULL;
  uint32_t count = 0, statusCount = 0, nameCount = 0, i;
  int32_t status = 0;
  VEXO_WCHAR* name = NULL;
  _currentItemStatus item;

  /* Kind 0 takes a host where kind 1 takes a directory. The host text matches the key that main
     writes into the INI. */
  CHECK_HR(CreateAssemblyHostEndPoint2(kRig, 0, kHost, &ep), S_OK);
  if (ep == NULL) exit(1);
  CHECK_HR(ep->lpVtbl->LockTarget(ep), S_OK);
  /* The dependent package App is added before Base, so the order of adding is not the order its
     dependency asks for. */
  CHECK_HR(ep->lpVtbl->AddItemToDeploy(ep, app, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  CHECK_HR(ep->lpVtbl->AddItemToDeploy(ep, base, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  CHECK_HR(ep->lpVtbl->BeginDeployTransaction(ep, &count, &status), S_OK);
  for (i = 0; i < count; ++i) {
    CHECK_HR(ep->lpVtbl->DeployNextItem(ep, &item, &name, &status), S_OK);
    /* The string's block begins at its character count, four bytes before the text. */
    if (name != NULL) free((unsigned char*)name - 4);
  }
  CHECK_HR(ep->lpVtbl->EndDeployTransaction(ep, &status), S_OK);
  CHECK_HR(ep->lpVtbl->UnlockTarget(ep), S_OK);

  /* The second lock reads both back from the target. */
  CHECK_HR(ep->lpVtbl->LockTarget(ep), S_OK);
  CHECK_HR(ep->lpVtbl->GetAllDeployedAssemblies(ep, &all, &count), S_OK);
  if (count != 2) {
    ++g_failed;
    fprintf(stderr, "%u assemblies deployed, not 2\n", (unsigned)count);
  }
  /* Each array element carries a reference of its own, released before the array is freed. */
  for (i = 0; i < count; ++i) all[i]->lpVtbl->Release(all[i]);
  free(all);
  CHECK_HR(ep->lpVtbl->UndeployAll(ep, &statuses, &statusCount, &names, &nameCount, &status), S_OK);
  if (statusCount != 2) ++g_failed;
  /* Names are freed from their count like other strings, while the two arrays are freed at the
     pointers received. */
  for (i = 0; i < nameCount; ++i) free((unsigned char*)names[i] - 4);
  free(names);
  free(statuses);
  CHECK_HR(ep->lpVtbl->UnlockTarget(ep), S_OK);
  ep->lpVtbl->Release(ep);
  app->lpVtbl->Release(app);
  base->lpVtbl->Release(base);
}

int main(int argc, char** argv) {
  const char* env = getenv("VEXO_TARGET_PROGRAM");
  /* A set but empty variable is ignored in favour of the first argument. Both arguments are still
     required when the variable is used, because the work directory is the second. */
  const char* program = env != NULL && *env != 0 ? env : argc > 1 ? argv[1] : NULL;
  char path[4096], portFile[4096], state[4096], ini[4200], text[128];
  pid_t pid;
  int port, exitStatus = 0;
  if (program == NULL || argc < 3) {
    fprintf(stderr, "usage: network_caller TARGET_PROGRAM WORK_DIRECTORY\n");
    return 2;
  }
  /* Parents are made before children, and results are not checked, since a directory may already
     exist. One that is really absent shows up when WriteFile cannot open the INI and exits with 2. */
  mkdir(argv[2], 0755);
  snprintf(path, sizeof path, "%s/c", argv[2]);
  mkdir(path, 0755);
  snprintf(path, sizeof path, "%s/c/qo-rt", argv[2]);
  mkdir(path, 0755);
  snprintf(path, sizeof path, "%s/c/qo-rt/config", argv[2]);
  mkdir(path, 0755);
  snprintf(portFile, sizeof portFile, "%s/target.port", argv[2]);
  /* The process id in the name keeps separate runs from sharing one state path. */
  snprintf(state, sizeof state, "%s/state-%ld", argv[2], (long)getpid());
  /* Has to happen before the fork: a port file from an earlier run would otherwise satisfy
     WaitForPort at once with an old port. */
  unlink(portFile);
  pid = fork();
  if (pid == 0) {
    execl(program, program, "--port", "0", "--port-file", portFile, "--state", state, (char*)NULL);
    /* Reached only if execl fails. _exit leaves without flushing the stdio buffers copied from the
       parent, which then sees no port file and gives up after the full wait. */
    _exit(127);
  }
  port = WaitForPort(portFile);
  if (pid < 0 || port == 0) {
    fprintf(stderr, "network_caller: %s did not start\n", program);
    return 1;
  }
  /* path still names the config directory, the last one made above. */
  snprintf(ini, sizeof ini, "%s/OrvelXTServices.ini", path);
  snprintf(text, sizeof text, "[VEXO_OrvelRequestProcessor]\n127.0.0.1=%d\n", port);
  WriteFile(ini, text);
  /* Set before Deploy so that it is in place when the endpoint is created, and after the fork, so
     the target does not inherit this value. */
  setenv("QO_ROOT", argv[2], 1);

  Deploy();

  kill(pid, SIGTERM);
  waitpid(pid, &exitStatus, 0);
  /* The target has to handle SIGTERM and exit with 0; being killed by the signal also counts as a
     failure. */
  if (!WIFEXITED(exitStatus) || WEXITSTATUS(exitStatus) != 0) {
    ++g_failed;
    fprintf(stderr, "network_caller: the target did not stop cleanly\n");
  }
  if (g_failed != 0) fprintf(stderr, "network_caller: %d check(s) failed\n", g_failed);
  return g_failed == 0 ? 0 : 1;
}
