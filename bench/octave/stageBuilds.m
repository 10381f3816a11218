% STAGE = stageBuilds (DIRS, NAMES)  Copies each directory's maxentWeights.mex
% into a new folder STAGE under the name NAMES{k}.mex, and adds STAGE to the
% path, so that builds of the same function load side by side in one process.
function stage = stageBuilds (dirs, names)
  stage = tempname ();
  mkdir (stage);
  for k = 1:numel (dirs)
    copyfile (fullfile (dirs{k}, 'maxentWeights.mex'), fullfile (stage, [names{k} '.mex']));
  end
  addpath (stage);
end
