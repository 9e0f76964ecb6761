// The framework layer the studio's code is written against, in our own form:
//   object.h       CObject, CRuntimeClass, the PLIVEX_DECLARE_/PLIVEX_IMPLEMENT_ macros and the registry
//                  of classes by name (creation by name when an archive is read)
//   cstring.h      CString, the counted byte string (Windows-1252 bytes)
//   exceptions.h   CException and CArchiveException, CFileException, CMemoryException with the
//                  framework's cause numbers
//   file.h         CFile over a Linux path, CMemFile in memory, CStdioFile for text lines
//   archive.h      CArchive: scalars, counts, counted strings, tagged objects, raw blocks; strict reading
//   collections.h  CObArray, CObList, CStringArray, CDWordArray, CWordArray, CByteArray and their
//                  archive forms
#pragma once

#include "platform/framework/archive.h"
#include "platform/framework/collections.h"
#include "platform/framework/cstring.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/file.h"
#include "platform/framework/object.h"
