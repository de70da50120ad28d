@echo off
rem Acceptance test of the scopetools in the folder above this one.
rem   selftest.cmd [scenario filter] [folder of tools]
rem Prints one line per scenario and last "N passed, M failed, K skipped";
rem writes results.xml beside this file. Exit code 0 when no scenario
rem failed (skipped ones are named), 1 when one failed, 2 when the kit did
rem not run or was stopped.
setlocal
"%~dp0selftest.exe" %*
set result=%ERRORLEVEL%
rem Started by a double-click: keep the window open to read the result.
if defined SELFTEST_NO_PAUSE goto done
for %%a in (%CMDCMDLINE%) do if /i "%%~a"=="/c" pause
:done
exit /b %result%
