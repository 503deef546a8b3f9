/* Creates a package through the installed module and reads back its XML. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexo/vexo_host_end.h"

/* Only the identity gets set below, yet HandlerID is expected as well, as an all-zero GUID. */
static const char kExpected[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
    "<Assembly Identity=\"A\" HandlerID=\"{00000000-0000-0000-0000-000000000000}\" />\n";

int main(void) {
  static const VEXO_WCHAR identity[] = {'A', 0};
  IuxAssembly* package = NULL;
  VEXO_WCHAR* xml = NULL;
  const char* const* strings = nQOVersion_VEXO_HOST_END_getVersionStringArray();
  size_t i, n = 0;
  int ok;

  if (CreateAssemblyPackage(&package) != S_OK) return 1;
  if (package->lpVtbl->SetIdentity(package, identity) != S_OK) return 2;
  if (WriteAssemblyPackageToXML(package, &xml) != S_OK) return 3;
  ok = 1;
  /* Once ok is 0 the && stops reading xml, so a shorter text is not read past its terminator. */
  for (i = 0; i < sizeof kExpected - 1; ++i) ok = ok && xml[i] == (VEXO_WCHAR)kExpected[i];
  ok = ok && xml[sizeof kExpected - 1] == 0;
  free((char*)xml - 4);
  /* A count of 0 shows that writing the XML left no reference behind. */
  if (package->lpVtbl->Release(package) != 0 || !ok) return 4;
  while (strings[n] != NULL) ++n;
  /* 23 is the length of the key with its equals sign; the value is not compared. */
  if (n != 9 || strncmp(strings[0], "nQOVersion_CompanyName=", 23) != 0) return 5;
  printf("consumer: installed module found and called\n");
  return 0;
}
