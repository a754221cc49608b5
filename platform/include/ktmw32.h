/* ktmw32: transactions. A transaction gathers the changes made through the transacted handles of
   a resource (the registry: RegCreateKeyTransactedA, RegOpenKeyTransactedA) and makes them all at
   once, durably, when it commits; closing its last handle before that rolls it back. */
#pragma once

#include "guiddef.h"
#include "windef.h"
#include "winerror.h"

EXTERN_C_START

#define TRANSACTION_DO_NOT_PROMOTE 0x00000001

/* INVALID_HANDLE_VALUE on failure. A nonzero Timeout other than INFINITE rolls the transaction
   back once that many milliseconds have passed without a commit. */
HANDLE WINAPI CreateTransaction(LPSECURITY_ATTRIBUTES lpTransactionAttributes, LPGUID UOW, DWORD CreateOptions,
                                DWORD IsolationLevel, DWORD IsolationFlags, DWORD Timeout, LPWSTR Description);
BOOL WINAPI CommitTransaction(HANDLE TransactionHandle);
BOOL WINAPI RollbackTransaction(HANDLE TransactionHandle);

EXTERN_C_END
